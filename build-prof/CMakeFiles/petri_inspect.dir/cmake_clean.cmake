file(REMOVE_RECURSE
  "CMakeFiles/petri_inspect.dir/inspect/common.cpp.o"
  "CMakeFiles/petri_inspect.dir/inspect/common.cpp.o.d"
  "CMakeFiles/petri_inspect.dir/inspect/dot.cpp.o"
  "CMakeFiles/petri_inspect.dir/inspect/dot.cpp.o.d"
  "CMakeFiles/petri_inspect.dir/inspect/inspector.cpp.o"
  "CMakeFiles/petri_inspect.dir/inspect/inspector.cpp.o.d"
  "CMakeFiles/petri_inspect.dir/inspect/listing.cpp.o"
  "CMakeFiles/petri_inspect.dir/inspect/listing.cpp.o.d"
  "CMakeFiles/petri_inspect.dir/inspect/trace.cpp.o"
  "CMakeFiles/petri_inspect.dir/inspect/trace.cpp.o.d"
  "libpetri_inspect.a"
  "libpetri_inspect.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/petri_inspect.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
