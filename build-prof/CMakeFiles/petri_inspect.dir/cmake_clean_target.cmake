file(REMOVE_RECURSE
  "libpetri_inspect.a"
)
