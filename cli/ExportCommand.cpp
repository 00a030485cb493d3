// implemented by its component
