
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/tokens/inspect/main.cpp" "CMakeFiles/petrinet-inspect.dir/inspect/main.cpp.o" "gcc" "CMakeFiles/petrinet-inspect.dir/inspect/main.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/tokens/build-prof/CMakeFiles/petri_inspect.dir/DependInfo.cmake"
  "/work/wt/tokens/build-prof/CMakeFiles/petri.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
