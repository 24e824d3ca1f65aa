// Placeholder entry until the window shell lands.
int main() { return 0; }
