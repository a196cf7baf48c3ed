// Key and mouse event codes. Every read of the keyboard returns one code:
// printable characters their CP850 code, Enter 13, Esc 27, Backspace 8,
// F1 28, the other function keys negative codes, Alt combinations codes
// from 256 up, Ctrl with a letter the letter's control code (which is also
// the code of a cursor key: Ctrl+E is Up), mouse events 1001 and up.
// 0 means "no key".
#pragma once
#include <string>
#include <string_view>

namespace console::key {

constexpr int kNone = 0;

// Cursor and editing keys (and the Ctrl letters that share their codes).
constexpr int kHome = 1, kCtrlRight = 2, kPgDn = 3, kRight = 4, kUp = 5, kEnd = 6, kDel = 7,
              kBackspace = 8, kTab = 9, kCtrlEnter = 10, kPgUp = 18, kLeft = 19, kIns = 22,
              kCtrlEnd = 23, kCtrlW = 23, kDown = 24, kCtrlY = 25, kCtrlLeft = 26, kCtrlHome = 29,
              kCtrlPgDn = 30, kCtrlPgUp = 31;
constexpr int kEnter = 13, kEsc = 27, kSpace = 32;
constexpr int kShiftTab = 271;
constexpr int kCtrlUp = 397, kCtrlDown = 401;

// Function keys.
constexpr int kF1 = 28, kF2 = -1, kF3 = -2, kF4 = -3, kF5 = -4, kF6 = -5, kF7 = -6, kF8 = -7,
              kF9 = -8, kF10 = -9, kF11 = -40, kF12 = -41;
// Shift+F1..F10 = -10..-19, Ctrl+F1..F10 = -20..-29, Alt+F1..F10 = -30..-39.
constexpr int shiftF(int n) { return n <= 10 ? -9 - n : -42 - (n - 11); }
constexpr int ctrlF(int n) { return n <= 10 ? -19 - n : -44 - (n - 11); }
constexpr int altF(int n) { return n <= 10 ? -29 - n : -46 - (n - 11); }
constexpr int fKey(int n) { return n == 1 ? kF1 : n <= 10 ? 1 - n : -40 - (n - 11); }
constexpr int kShiftF1 = shiftF(1);
constexpr int kAltF10 = altF(10);

// Alt with a letter (by the keyboard scan code) or a digit.
int altLetter(char c);  // 'A'..'Z' or 'a'..'z'; 0 for anything else
int altDigit(char c);   // '0'..'9'
constexpr int kAltC = 302, kAltX = 301;

// Ctrl with the keypad minus and plus (the font size keys).
constexpr int kCtrlKpMinus = 398, kCtrlKpPlus = 400;

// Mouse events.
constexpr int kMouseMove = 1001, kLeftDown = 1002, kLeftUp = 1003, kRightDown = 1004,
              kRightUp = 1005, kLeftDouble = 1006, kRightDouble = 1007, kMiddleDown = 1008,
              kMiddleUp = 1009, kMiddleDouble = 1010, kWheelForward = 1014, kWheelBackward = 1015,
              kMouseMoveOutside = 1016;
constexpr int kFirstMouse = 1001, kLastMouse = 1016;
constexpr bool isMouse(int k) { return k >= kFirstMouse && k <= kLastMouse; }

// The readable name of a code as the key scripts write it ("Enter", "F1",
// "Alt+C", "Wheel+"); printable characters give an empty name.
std::string name(int code);
// The code of a readable name, case ignored; 0 when unknown.
int fromName(std::string_view name);

}  // namespace console::key
