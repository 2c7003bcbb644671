/*
 * Starts the program with the command layer's factory; run's status becomes the exit code.
 */
#include "main/command_host.hpp"
#include "main/run.hpp"

int main(int argc, char** argv) { return zevrol::run(argc, argv, zevrol::command_host_factory()); }
