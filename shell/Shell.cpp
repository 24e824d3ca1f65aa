// Placeholder until the window shell lands.
