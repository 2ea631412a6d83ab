
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/tokens/inspect/common.cpp" "CMakeFiles/petri_inspect.dir/inspect/common.cpp.o" "gcc" "CMakeFiles/petri_inspect.dir/inspect/common.cpp.o.d"
  "/work/wt/tokens/inspect/dot.cpp" "CMakeFiles/petri_inspect.dir/inspect/dot.cpp.o" "gcc" "CMakeFiles/petri_inspect.dir/inspect/dot.cpp.o.d"
  "/work/wt/tokens/inspect/inspector.cpp" "CMakeFiles/petri_inspect.dir/inspect/inspector.cpp.o" "gcc" "CMakeFiles/petri_inspect.dir/inspect/inspector.cpp.o.d"
  "/work/wt/tokens/inspect/listing.cpp" "CMakeFiles/petri_inspect.dir/inspect/listing.cpp.o" "gcc" "CMakeFiles/petri_inspect.dir/inspect/listing.cpp.o.d"
  "/work/wt/tokens/inspect/trace.cpp" "CMakeFiles/petri_inspect.dir/inspect/trace.cpp.o" "gcc" "CMakeFiles/petri_inspect.dir/inspect/trace.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/tokens/build-prof/CMakeFiles/petri.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
