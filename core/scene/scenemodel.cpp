// Scene model sources land beside this file.
