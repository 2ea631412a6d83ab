# Empty dependencies file for petri.
# This may be replaced when dependencies are built.
