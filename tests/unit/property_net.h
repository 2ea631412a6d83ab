// The net the property language's tests and its fuzzer ask their
// properties of: records, arrays, numbers signed and not, enumerations.
#pragma once

inline const char* const kNet = R"(type
enum Colour { red, green, blue };
object Job { int id; Colour colour; };
array Row int[4];
var
Job a;
Job b;
Row r;
int n;
uint u;
Colour c;
bool f;
place
Left Job
Right Job
Rows Row
Numbers int
Big uint
Colours Colour
Flags bool
Critical int
transition
Paint : Colours ; Colours ;
c
c == red
green
~~
Move : Left ; Right ;
a

a
~~
)";
