file(REMOVE_RECURSE
  "CMakeFiles/petri_maxrss.dir/bench/maxrss.cpp.o"
  "CMakeFiles/petri_maxrss.dir/bench/maxrss.cpp.o.d"
  "petri_maxrss"
  "petri_maxrss.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/petri_maxrss.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
