#pragma once
// Copies one text onto another, asking for source and target bank and bit.

void copy_dialog();
