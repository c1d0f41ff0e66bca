// app/main.cpp: the desktop app (being written).
int main() { return 1; }
