// P/Invoke declarations for the whole C interface of Tessaro (tessaro_c.h), one method per C
// function with the same name. Add this file to your project as it is.
//
// The library name "tessaro-c" is tessaro-c.dll on Windows (beside your program, with
// Tessaro.dll) and libtessaro-c.so on Linux (Mono and .NET both add "lib" and ".so"). The DLL
// is 64-bit: build your program for x64 (or AnyCPU without "Prefer 32-bit"), or loading it
// fails with a BadImageFormatException.
//
// Every function returns one of the status codes below. Texts come back in byte buffers, zero
// terminated; Text() turns such a buffer into a string.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Tessaro.Interop
{
    // One input range of a channel (tessaro_range): 20 bytes, as in C.
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct TessaroRange
    {
        public uint Code;    // the module's range code, 0 to 255
        public int Minimum;  // lower end, in Unit
        public int Maximum;  // upper end, in Unit
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 8)]
        public string Unit;  // "V", "mA", ...: at most 7 characters
    }

    // One entry of tessaro_list_modules (tessaro_port): a port name such as "COM3".
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct TessaroPort
    {
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = TessaroNative.PortNameSize)]
        public string Name;
    }

    // One entry of tessaro_list_module_info (tessaro_module_info): a module as the scan found it.
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct TessaroModuleInfo
    {
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = TessaroNative.PortNameSize)]
        public string Port;     // "COM3"
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = TessaroNative.IdentitySize)]
        public string Name;     // "TQM-5508AI"
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = TessaroNative.IdentitySize)]
        public string Firmware; // "1.00"
        public uint Channels;   // 2 or 8
    }

    public static class TessaroNative
    {
        const string Library = "tessaro-c";

        // Status codes.
        public const uint StatusSuccess = 0x00000000;
        public const uint StatusInvalidParameter = 0xFFFFFEFF;
        public const uint StatusError = 0xFFFFF0FF;
        public const uint StatusUnsupported = 0xFFFFFCFF;
        public const uint StatusMoreData = 0xFFFFF9FF;

        // A module handle; 0 is never one.
        public const uint NoModule = 0;

        // Why tessaro_open failed.
        public const int OpenOk = 0;
        public const int OpenBadName = 1;
        public const int OpenNoPort = 2;
        public const int OpenPortInUse = 3;
        public const int OpenNoAnswer = 4;
        public const int OpenFailed = 5;

        public const int PortNameSize = 16;
        public const int IdentitySize = 64;
        public const int MaxModules = 32;

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_status_text(uint status, [Out] byte[] text, uint size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_list_modules([Out] TessaroPort[] ports, uint capacity, out uint count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_list_module_info([Out] TessaroModuleInfo[] modules, uint capacity, out uint count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, BestFitMapping = false,
                   ThrowOnUnmappableChar = true)]
        public static extern uint tessaro_open(string portName, out uint module, out int failure);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_open_failure_text(int failure, [Out] byte[] text, uint size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_last_open_failure_text([Out] byte[] text, uint size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_close(uint module);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_port_name(uint module, [Out] byte[] text, uint size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_name(uint module, [Out] byte[] text, uint size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_firmware(uint module, [Out] byte[] text, uint size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_channel_count(uint module, out uint count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_get_range_code(uint module, int channel, out uint code);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_get_range(uint module, int channel, out TessaroRange range);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_set_range_code(uint module, int channel, uint code);

        // code receives the code that was set.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, BestFitMapping = false,
                   ThrowOnUnmappableChar = true)]
        public static extern uint tessaro_set_range(uint module, int channel, int minimum, int maximum, string unit,
                                                    out uint code);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_read_value(uint module, int channel, out double value);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_read_values(uint module, [Out] double[] values, uint capacity, out uint count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint tessaro_read_text(uint module, int channel, [Out] byte[] text, uint size);

        // The text in a buffer filled by one of the functions above, up to its terminating zero.
        // Port names, module names, firmware versions and units are ASCII; a byte beyond ASCII
        // (only a folder name in an open failure's sentence can hold one) becomes '?'.
        public static string Text(byte[] buffer)
        {
            int length = Array.IndexOf(buffer, (byte)0);
            return Encoding.ASCII.GetString(buffer, 0, length < 0 ? buffer.Length : length);
        }
    }
}
