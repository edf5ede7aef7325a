package com.nbd.utils;

import java.util.Map;

/** Whole disks through libvmdisk, as the virtual-media client declares them. */
public class NBDDeviceDisk {
    public native long native_open(String name);

    public native void native_close(long fd);

    public native long native_getSize(long fd);

    public native int native_read(long fd, byte[] buffer, long offset, int length);

    public native int native_write(long fd, byte[] buffer, long offset, int length);

    public native int native_getDiskDict(Map<String, String> map);
}
