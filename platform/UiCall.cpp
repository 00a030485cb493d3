// runs a call on the UI thread
