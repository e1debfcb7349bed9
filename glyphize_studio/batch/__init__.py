"""`glyphize-studio batch`: one image per row of a CSV file, drawn in worker processes."""
