# Empty dependencies file for petri_maxrss.
# This may be replaced when dependencies are built.
