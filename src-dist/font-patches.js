// Font list adjustments of the editor suite. Loaded after the embedding script.
