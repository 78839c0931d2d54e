#pragma once
// The process-wide limit of upgrades at once and the devices that wait for a place.
