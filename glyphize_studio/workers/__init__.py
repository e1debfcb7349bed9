"""Worker processes shared by the batch's pool and the web page's render pool."""
