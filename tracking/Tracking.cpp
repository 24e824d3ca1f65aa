// Placeholder until the tracking classes land.
