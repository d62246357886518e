#pragma once
// The folder the user works in, as the view's file commands keep it
// (ViewFileCommands.cpp).
#include <string>

// The process's current folder follows the folder the user works in, as the
// file dialogs of the program expect; a folder that is gone is left alone.
void EnterFolder(const std::string& folder);

// path up to, not including, its last separator; empty without one.
std::string FolderOf(const std::string& path);
