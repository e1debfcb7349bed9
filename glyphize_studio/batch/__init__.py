"""`glyphize-studio batch`: one image per row of a CSV file, drawn in worker processes."""

# What the process the workers fork from imports once, before the first of them.
PRELOAD = ["glyphize", "glyphize_studio.batch.work"]
