"""`glyphize-studio batch`: one image per row of a CSV file, drawn in worker processes."""

# What the process the workers fork from imports once; here, where the command
# can start that process before it imports anything else of the batch.
PRELOAD = ["glyphize", "glyphize_studio.batch.work"]
