// cli/main.cpp: brevan-render (being written).
int main() { return 1; }
