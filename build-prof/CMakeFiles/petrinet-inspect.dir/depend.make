# Empty dependencies file for petrinet-inspect.
# This may be replaced when dependencies are built.
