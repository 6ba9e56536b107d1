// The process entry point: finds the data folder, then the whole start-up lives in
// startDemo.
#include "shell.h"

int main(int argc, char **argv)
{
    enterDataFolder("orrery");
    startDemo(&argc, argv);
    return 0;
}
