# Empty dependencies file for petrinet.
# This may be replaced when dependencies are built.
