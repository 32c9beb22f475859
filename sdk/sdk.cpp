// The shared library's own translation unit: everything it exports comes
// from the static libraries linked into it.
