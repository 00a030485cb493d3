// card drive discovery: mount points of block devices
