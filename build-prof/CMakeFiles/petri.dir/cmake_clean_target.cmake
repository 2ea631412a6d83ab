file(REMOVE_RECURSE
  "libpetri.a"
)
