
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/tokens/code/bind.cpp" "CMakeFiles/petri.dir/code/bind.cpp.o" "gcc" "CMakeFiles/petri.dir/code/bind.cpp.o.d"
  "/work/wt/tokens/code/code.cpp" "CMakeFiles/petri.dir/code/code.cpp.o" "gcc" "CMakeFiles/petri.dir/code/code.cpp.o.d"
  "/work/wt/tokens/code/expr_compiler.cpp" "CMakeFiles/petri.dir/code/expr_compiler.cpp.o" "gcc" "CMakeFiles/petri.dir/code/expr_compiler.cpp.o.d"
  "/work/wt/tokens/code/stmt_compiler.cpp" "CMakeFiles/petri.dir/code/stmt_compiler.cpp.o" "gcc" "CMakeFiles/petri.dir/code/stmt_compiler.cpp.o.d"
  "/work/wt/tokens/code/token_list.cpp" "CMakeFiles/petri.dir/code/token_list.cpp.o" "gcc" "CMakeFiles/petri.dir/code/token_list.cpp.o.d"
  "/work/wt/tokens/code/vm.cpp" "CMakeFiles/petri.dir/code/vm.cpp.o" "gcc" "CMakeFiles/petri.dir/code/vm.cpp.o.d"
  "/work/wt/tokens/net/assembly.cpp" "CMakeFiles/petri.dir/net/assembly.cpp.o" "gcc" "CMakeFiles/petri.dir/net/assembly.cpp.o.d"
  "/work/wt/tokens/net/builtins.cpp" "CMakeFiles/petri.dir/net/builtins.cpp.o" "gcc" "CMakeFiles/petri.dir/net/builtins.cpp.o.d"
  "/work/wt/tokens/net/driver.cpp" "CMakeFiles/petri.dir/net/driver.cpp.o" "gcc" "CMakeFiles/petri.dir/net/driver.cpp.o.d"
  "/work/wt/tokens/net/marking.cpp" "CMakeFiles/petri.dir/net/marking.cpp.o" "gcc" "CMakeFiles/petri.dir/net/marking.cpp.o.d"
  "/work/wt/tokens/net/output.cpp" "CMakeFiles/petri.dir/net/output.cpp.o" "gcc" "CMakeFiles/petri.dir/net/output.cpp.o.d"
  "/work/wt/tokens/net/place.cpp" "CMakeFiles/petri.dir/net/place.cpp.o" "gcc" "CMakeFiles/petri.dir/net/place.cpp.o.d"
  "/work/wt/tokens/net/transition.cpp" "CMakeFiles/petri.dir/net/transition.cpp.o" "gcc" "CMakeFiles/petri.dir/net/transition.cpp.o.d"
  "/work/wt/tokens/reader/net_file.cpp" "CMakeFiles/petri.dir/reader/net_file.cpp.o" "gcc" "CMakeFiles/petri.dir/reader/net_file.cpp.o.d"
  "/work/wt/tokens/reader/place_reader.cpp" "CMakeFiles/petri.dir/reader/place_reader.cpp.o" "gcc" "CMakeFiles/petri.dir/reader/place_reader.cpp.o.d"
  "/work/wt/tokens/reader/tokenizer.cpp" "CMakeFiles/petri.dir/reader/tokenizer.cpp.o" "gcc" "CMakeFiles/petri.dir/reader/tokenizer.cpp.o.d"
  "/work/wt/tokens/reader/transition_reader.cpp" "CMakeFiles/petri.dir/reader/transition_reader.cpp.o" "gcc" "CMakeFiles/petri.dir/reader/transition_reader.cpp.o.d"
  "/work/wt/tokens/reader/type_reader.cpp" "CMakeFiles/petri.dir/reader/type_reader.cpp.o" "gcc" "CMakeFiles/petri.dir/reader/type_reader.cpp.o.d"
  "/work/wt/tokens/reader/var_reader.cpp" "CMakeFiles/petri.dir/reader/var_reader.cpp.o" "gcc" "CMakeFiles/petri.dir/reader/var_reader.cpp.o.d"
  "/work/wt/tokens/types/element_tree.cpp" "CMakeFiles/petri.dir/types/element_tree.cpp.o" "gcc" "CMakeFiles/petri.dir/types/element_tree.cpp.o.d"
  "/work/wt/tokens/types/memory_budget.cpp" "CMakeFiles/petri.dir/types/memory_budget.cpp.o" "gcc" "CMakeFiles/petri.dir/types/memory_budget.cpp.o.d"
  "/work/wt/tokens/types/token.cpp" "CMakeFiles/petri.dir/types/token.cpp.o" "gcc" "CMakeFiles/petri.dir/types/token.cpp.o.d"
  "/work/wt/tokens/types/token_pool.cpp" "CMakeFiles/petri.dir/types/token_pool.cpp.o" "gcc" "CMakeFiles/petri.dir/types/token_pool.cpp.o.d"
  "/work/wt/tokens/types/type.cpp" "CMakeFiles/petri.dir/types/type.cpp.o" "gcc" "CMakeFiles/petri.dir/types/type.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
