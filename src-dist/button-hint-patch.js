// Patch of the editors' button hints. Loaded second, before the editor suite's embedding script.
