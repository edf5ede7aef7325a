# __FILE__ (the journal's CODE_FILE, assertions) relative to the source
# tree: a deliverable carries no path of the machine that built it.
get_filename_component(bmc_source_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
add_compile_options(-fmacro-prefix-map=${bmc_source_root}/=)
