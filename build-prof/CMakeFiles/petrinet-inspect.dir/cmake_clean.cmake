file(REMOVE_RECURSE
  "CMakeFiles/petrinet-inspect.dir/inspect/main.cpp.o"
  "CMakeFiles/petrinet-inspect.dir/inspect/main.cpp.o.d"
  "petrinet-inspect"
  "petrinet-inspect.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/petrinet-inspect.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
