startStudio();
