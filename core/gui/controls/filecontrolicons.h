#pragma once
// The 16 x 15 icons of the file control's browse button: an opening folder (open dialogs, folder
// dialogs) and a disk (save dialogs).

namespace KELO {

// clang-format off
inline const char* const FILE_OPEN_ICON[] = {
"16 15 4 1",
"  c None",
". c #7A5C12",
"+ c #E8C25A",
"@ c #F6DD95",
"                ",
"  ....          ",
" .++++.         ",
" .+++++.......  ",
" .++++++++++++. ",
" .++..........  ",
" .+.@@@@@@@@@@. ",
" .+.@@@@@@@@@@. ",
" ..@@@@@@@@@@.  ",
" ..@@@@@@@@@@.  ",
" .@@@@@@@@@@.   ",
" .@@@@@@@@@@.   ",
" ............   ",
"                ",
"                "};

inline const char* const FILE_SAVE_ICON[] = {
"16 15 4 1",
"  c None",
". c #1F2F5A",
"+ c #5B7BC8",
"@ c #F2F2F2",
" .............. ",
" .+.@@@@@@@@.+. ",
" .+.@@@@@@@@.+. ",
" .+.@@@@@@@@.+. ",
" .+.@@@@@@@@.+. ",
" .+..........+. ",
" .++++++++++++. ",
" .++++++++++++. ",
" .+..........+. ",
" .+.@@@...@@.+. ",
" .+.@@@...@@.+. ",
" .+.@@@...@@.+. ",
" .+.@@@@@@@@.+. ",
" .............. ",
"                "};
// clang-format on

}  // namespace KELO
