// The natives of com.nbd.utils.NBDDeviceDisk and com.nbd.utils.NBDDeviceCDRom.
// No Java exception leaves them: every JNI call that can throw is checked,
// and a pending exception is cleared and turned into the failure result.

#include <vmdisk/linux-cdrom.hpp>
#include <vmdisk/linux-disk.hpp>
#include <vmdisk/utf16.hpp>
#include "say.hpp"

#include <jni.h>

#include <climits>

namespace
{

using namespace vmdisk;

// Reports whether a JNI call left an exception pending. Clearing it here lets the native return
// its own failure value, so Java never sees the exception.
bool cleared(JNIEnv* env)
{
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    return true;
}

// A descriptor handed back by Java; one beyond int's range is no descriptor.
int descriptor(jlong fd)
{
    // A plain conversion would turn 4294967299 (2^32 + 3) into 3, which could be another open
    // descriptor. Returning -1 instead makes close, pread, pwrite and the size ioctl fail with
    // EBADF.
    return fd >= 0 && fd <= INT_MAX ? static_cast<int>(fd) : -1;
}

// Holds the modified UTF-8 bytes of a Java string while the object lives and releases them in the
// destructor. A null string, or a GetStringUTFChars that fails or throws, leaves get() null, and
// callers treat that as no name.
class Utf
{
  public:
    Utf(JNIEnv* env, jstring s) : env_(env), s_(s)
    {
        if (s_)
            chars_ = env_->GetStringUTFChars(s_, nullptr);
        // The check also runs for a null string, so any exception already pending is cleared as
        // well.
        if (cleared(env_) || !chars_)
            chars_ = nullptr;
    }
    ~Utf()
    {
        if (chars_)
            env_->ReleaseStringUTFChars(s_, chars_);
    }
    Utf(const Utf&) = delete;
    Utf& operator=(const Utf&) = delete;
    const char* get() const { return chars_; }

  private:
    JNIEnv* env_;
    jstring s_;
    const char* chars_ = nullptr;
};

// The array's elements, released with mode 0 (copied back and freed).
class Elements
{
  public:
    // The length is taken along with the elements so that length() can bound what a read or write
    // may touch. A null array leaves get() null and length() 0.
    Elements(JNIEnv* env, jbyteArray array) : env_(env), array_(array)
    {
        if (!array_)
            return;
        length_ = env_->GetArrayLength(array_);
        bytes_ = env_->GetByteArrayElements(array_, nullptr);
        if (cleared(env_) || !bytes_)
            bytes_ = nullptr;
    }
    ~Elements() { release(); }
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;

    jbyte* get() const { return bytes_; }
    size_t length() const { return static_cast<size_t>(length_); }
    // Mode 0 copies the bytes back into the Java array, and that is how read data reaches Java.
    // Setting bytes_ to null makes a second call, and the destructor, do nothing.
    void release()
    {
        if (bytes_)
            env_->ReleaseByteArrayElements(array_, bytes_, 0);
        bytes_ = nullptr;
    }

  private:
    JNIEnv* env_;
    jbyteArray array_;
    jsize length_ = 0;
    jbyte* bytes_ = nullptr;
};

// Returns the descriptor from open, or -1 with noName printed when the string cannot be had. open
// prints its own message when it refuses a path.
template <typename Open>
jint openNative(JNIEnv* env, jstring name, const char* noName, Open open)
{
    Utf chars(env, name);
    if (!chars.get())
    {
        say(noName);
        return -1;
    }
    return open(chars.get());
}

// Java gets 0 both when the size cannot be taken and when the device size is 0.
template <typename Size>
jlong sizeNative(jlong fd, Size size)
{
    uint64_t bytes = 0;
    return size(descriptor(fd), bytes) ? static_cast<jlong>(bytes) : 0;
}

struct ReadTexts
{
    const char* noArray;
    const char* failed;
};

// Shared by the disk and optical read natives. Returns 0 when the read is whole, and -1 with a
// message when the array cannot be had or the read fails. The byte count is not passed on, so a
// short read that did not reach the device's end counts as a failure.
template <typename Read>
jint readNative(JNIEnv* env, jlong fd, jbyteArray buffer, jlong offset, jint length,
                const ReadTexts& texts, Read read)
{
    Elements elements(env, buffer);
    if (!elements.get())
    {
        say(texts.noArray);
        return -1;
    }
    size_t count = 0;
    bool ok = read(descriptor(fd), elements.get(), elements.length(), offset, length, count);
    // The array is released before the result is judged, so the bytes read are back in the Java
    // array before returning. This includes the zeroed tail of a whole read at the end.
    elements.release();
    if (!ok)
    {
        say(texts.failed);
        return -1;
    }
    return 0;
}

// A Java string of lsblk's bytes. NewStringUTF would take modified UTF-8,
// which mangles four-byte characters and ends at a zero byte.
jstring javaString(JNIEnv* env, const std::string& bytes)
{
    // Ill-formed bytes become U+FFFD instead of causing a failure, so every model and name yields
    // a string.
    const std::u16string text = utf16(bytes);
    // The reinterpret_cast below needs jchar and char16_t to be the same size.
    static_assert(sizeof(jchar) == sizeof(char16_t));
    return env->NewString(reinterpret_cast<const jchar*>(text.data()),
                          static_cast<jsize>(text.size()));
}

// Puts each listed device into the Java Map through Map.put, name to model text. Returns 0 when
// every entry went in and -1 otherwise. A failure after some puts leaves those entries in the map,
// while a failed listing leaves the map untouched.
template <typename List>
jint fillMap(JNIEnv* env, jobject map, List list)
{
    if (!map)
        return -1;
    jclass mapClass = env->FindClass("java/util/Map");
    if (cleared(env) || !mapClass)
        return -1;
    jmethodID put = env->GetMethodID(mapClass, "put",
                                     "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
    // A method ID stays valid while its class is loaded, so the class reference is dropped at
    // once.
    env->DeleteLocalRef(mapClass);
    if (cleared(env) || !put)
        return -1;
    DeviceMap devices;
    if (!list(devices))
        return -1;
    // Each key, value and put result is deleted within its own pass, so the count of live local
    // references stays the same however many devices there are.
    for (const auto& [name, model] : devices)
    {
        jstring key = javaString(env, name);
        if (cleared(env) || !key)
            return -1;
        jstring value = javaString(env, model);
        if (cleared(env) || !value)
        {
            env->DeleteLocalRef(key);
            return -1;
        }
        jobject previous = env->CallObjectMethod(map, put, key, value);
        // The failure is recorded first so that previous, key and value are all deleted whether or
        // not put threw.
        bool failed = cleared(env);
        if (previous)
            env->DeleteLocalRef(previous);
        env->DeleteLocalRef(key);
        env->DeleteLocalRef(value);
        if (failed)
            return -1;
    }
    return 0;
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_nbd_utils_NBDDeviceDisk_native_1open(JNIEnv* env, jobject,
                                                                      jstring name)
{
    return openNative(env, name, "read physicalDrive fail", openPhysicalDrive);
}

// Java gets no result. A descriptor outside int's range becomes -1, and closing it just fails.
JNIEXPORT void JNICALL Java_com_nbd_utils_NBDDeviceDisk_native_1close(JNIEnv*, jobject, jlong fd)
{
    closePhysicalDrive(descriptor(fd));
}

JNIEXPORT jlong JNICALL Java_com_nbd_utils_NBDDeviceDisk_native_1getSize(JNIEnv*, jobject, jlong fd)
{
    return sizeNative(fd, getPhysicalDriveSize);
}

JNIEXPORT jint JNICALL Java_com_nbd_utils_NBDDeviceDisk_native_1read(JNIEnv* env, jobject, jlong fd,
                                                                     jbyteArray buffer,
                                                                     jlong offset, jint length)
{
    return readNative(env, fd, buffer, offset, length,
                      {"read physicalDrive fail 2", "read physicalDrive fail 3"}, readDataFromDisk);
}

// Unlike the read natives, this returns the count written. -2 means the array could not be had,
// and -1 means the write was refused or failed.
JNIEXPORT jint JNICALL Java_com_nbd_utils_NBDDeviceDisk_native_1write(JNIEnv* env, jobject,
                                                                      jlong fd, jbyteArray buffer,
                                                                      jlong offset, jint length)
{
    Elements elements(env, buffer);
    if (!elements.get())
    {
        say("------write fail 1");
        return -2;
    }
    size_t count = 0;
    bool ok =
        writeDataToDisk(descriptor(fd), elements.get(), elements.length(), offset, length, count);
    elements.release();
    if (!ok)
    {
        say("---write fail 2");
        return -1;
    }
    // count is at most length, which is a jint, so the cast keeps its value.
    return static_cast<jint>(count);
}

JNIEXPORT jint JNICALL Java_com_nbd_utils_NBDDeviceDisk_native_1getDiskDict(JNIEnv* env, jobject,
                                                                            jobject map)
{
    return fillMap(env, map, getDiskModel2NameMap);
}

JNIEXPORT jint JNICALL Java_com_nbd_utils_NBDDeviceCDRom_native_1open(JNIEnv* env, jobject,
                                                                      jstring name)
{
    return openNative(env, name, "read cdrom fail", openCDRom);
}

JNIEXPORT void JNICALL Java_com_nbd_utils_NBDDeviceCDRom_native_1close(JNIEnv*, jobject, jlong fd)
{
    closeCDRom(descriptor(fd));
}

JNIEXPORT jlong JNICALL Java_com_nbd_utils_NBDDeviceCDRom_native_1getSize(JNIEnv*, jobject,
                                                                          jlong fd)
{
    return sizeNative(fd, getCDRomSize);
}

JNIEXPORT jint JNICALL Java_com_nbd_utils_NBDDeviceCDRom_native_1read(JNIEnv* env, jobject,
                                                                      jlong fd, jbyteArray buffer,
                                                                      jlong offset, jint length)
{
    return readNative(env, fd, buffer, offset, length, {"read cdrom fail 2", "read cdrom fail 3"},
                      readDataFromCDRom);
}

JNIEXPORT jint JNICALL Java_com_nbd_utils_NBDDeviceCDRom_native_1getCdRomDict(JNIEnv* env, jobject,
                                                                              jobject map)
{
    return fillMap(env, map, getCDLetter2NameMap);
}

} // extern "C"
