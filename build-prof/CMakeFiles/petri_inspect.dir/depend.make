# Empty dependencies file for petri_inspect.
# This may be replaced when dependencies are built.
