// Run-time adjustments of the editor suite. Loaded last.
