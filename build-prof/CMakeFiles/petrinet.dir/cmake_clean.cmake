file(REMOVE_RECURSE
  "CMakeFiles/petrinet.dir/net/main.cpp.o"
  "CMakeFiles/petrinet.dir/net/main.cpp.o.d"
  "petrinet"
  "petrinet.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/petrinet.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
