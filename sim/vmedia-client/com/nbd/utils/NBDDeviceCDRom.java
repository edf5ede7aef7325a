package com.nbd.utils;

import java.util.Map;

/** Optical drives through libvmdisk, as the virtual-media client declares them. */
public class NBDDeviceCDRom {
    public native int native_open(String name);

    public native void native_close(long fd);

    public native long native_getSize(long fd);

    public native int native_read(long fd, byte[] buffer, long offset, int length);

    public native int native_getCdRomDict(Map<String, String> map);
}
