#pragma once
// The process's one network manager for the asynchronous device requests.
