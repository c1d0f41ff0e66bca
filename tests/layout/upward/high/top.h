// A higher file that includes nothing.
#pragma once
