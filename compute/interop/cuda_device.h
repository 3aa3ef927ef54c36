// Binding the CUDA runtime to the program's Direct3D 11 device.
#pragma once

// Device 0, bound to AppWindow's device; logs "setDev: " with the resulting code.
void initCudaDevice();
