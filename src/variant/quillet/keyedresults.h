#pragma once
// The post-upgrade search results of the second program, kept by MAC text.
