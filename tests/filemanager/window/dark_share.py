#!/usr/bin/env python3
"""Prints the share of nearly black pixels in an X window (every fourth pixel of every fourth row), read with
the system's libX11 (no extra packages).   dark_share.py WINDOW_ID"""
import ctypes
import ctypes.util
import sys

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]



class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("rest", ctypes.c_char * 128)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("dark_share: no X display")
window = int(sys.argv[1], 0)
attributes = Attributes()
if not x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
    sys.exit("dark_share: no such window")
ZPIXMAP = 2
image = x11.XGetImage(display, window, 0, 0, attributes.width, attributes.height, 0xFFFFFFFF, ZPIXMAP)
if not image:
    sys.exit("dark_share: the window could not be read")
dark = total = 0
for y in range(0, attributes.height, 4):
    for x in range(0, attributes.width, 4):
        pixel = x11.XGetPixel(image, x, y)
        red, green, blue = (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF
        dark += max(red, green, blue) < 24
        total += 1
print(f"{dark / total:.3f}")
