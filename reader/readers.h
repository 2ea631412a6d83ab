// The readers of the four kinds of declaration. Each returns false after
// writing its own message (the type reader may fail without one).
#pragma once

bool ParseTypeDecl();
bool ParseVarDecl();
bool ParsePlaceDecl();
bool ParseTransitionDecls();
