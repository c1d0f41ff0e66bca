// preview/preview.cpp (being written).
