#pragma once

// How many workers a run takes by default, and how many threads a conversion may start.

// One worker per core this process may run on.
int default_jobs();
