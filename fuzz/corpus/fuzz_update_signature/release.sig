untrusted comment: signature from dovrin release key D0BF0D745BC6868B
RUSLhsZbdA2/0Df33Ld9TMLJ10AScbw1l6Xn2y2JlJkJCWioZCRFqb+s7/ozpY+YN0gmwYeSus2QYEeDavmHgFcx+uyYW5mE3wk=
trusted comment: timestamp:1797562551	file:dovrin-0.15.0.tar.gz	version:0.15.0
eC2M0uA0setYBsVegcystgD4xWCqSPLVU2lB5NW4JwktdFGs9PI2YjZ/YyeX4EJZMvKWBJSdVlWM3csWWokLCw==
