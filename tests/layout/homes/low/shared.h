// A lower header that declares a function of a higher file too: the circle of calls it hides.
#pragma once

int lowValue();
int highValue();
